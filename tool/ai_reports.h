#pragma once

// The ai command's reports that read the disc without racing: the survey of every drivers'
// file under "crs/", one course's racing lines as the computer drivers build them (with how
// well consecutive stretches of each line join), and the database reports of
// entrant_reports.h over the disc's database, program tables and race events. Reports go to
// standard output, a refusal that ends one to standard error.
//
// Outside values: a drivers' file cut short or not a drivers' file is one line of the survey,
// which goes on; any line word gives a line number (see line_number). Errors of the session,
// the program tables, the line building or the database end a report through the tool shell.
//
// Threads: one call at a time (they write standard output).

#include <string>

namespace kelv {
class Disc;
}

namespace kelvtool {

// Every "crs/*.ad" file in the volume's order, one line each, then the counts; 0.
int ai_survey(kelv::Disc& disc);
// The course's line sets, lap and eight lines; every built point of line `listed` (none
// outside 0 to 7). 1 with "no driver file crs/<course>.ad" when the course has no driver data.
int ai_lines(kelv::Disc& disc, const std::string& course, int listed);
int ai_events(kelv::Disc& disc);
// 1 when the entry cannot be built.
int ai_equipment(kelv::Disc& disc, const std::string& label);
int ai_entrant(kelv::Disc& disc, const std::string& label);
int ai_entrants(kelv::Disc& disc);

// The line a lines word selects: the number the word begins with, toward zero and saturated
// to int (so "1e300" and "inf" select none); 0 when it begins with none or with "nan".
int line_number(const std::string& word);

} // namespace kelvtool
