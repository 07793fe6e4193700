"""The member audit: which data members of engine/ and game/ are read and never written.

What it counts: for every data member of every struct, class and union declared in engine/
and game/, its reads and its writes in the production sources of engine/, game/ and tool/
(tests/, fuzz/ and bench/ are not production). A use of a member's name belongs to the struct
its receiver's type names; where the receiver's type stays unknown the use counts, marked
"unresolved", for every struct with a member of that name. A write is anything that gives the
member a value (assignment, ++/--, initialisers, copies into it, non-const bindings and calls);
every other use is a read; the entries of an offset table count as restores, apart.

What it prints: one line per flagged member, "<category>: Struct::name (file:line) read at
...", then "flagged: N of M members"; it exits 0. A member is flagged when it is read and
  - never written ("read, never written"),
  - never written and read only through unknown receivers,
  - written only by an offset table, or
  - written only through unknown receivers.

How to run it (python3 and Debian's universal-ctags, `ctags-universal`; about 15 s):
  python3 scripts/member_audit.py                  the flagged list
  python3 scripts/member_audit.py --member S::m    one member's counts and where it is used
  python3 scripts/member_audit.py --all            every member's counts
  python3 scripts/member_audit.py --json FILE      every member's counts as JSON
  python3 scripts/member_audit.py --root DIR       another checkout
  python3 scripts/member_audit_check.py            the check: a deleted write gets flagged

The parts: `lexer` (tokens), `type_index` (the ctags index of structs, members, functions and
types), `receivers` (a use's receiver typed), `rules` (what a use writes or reads), `scan` (the
pass over every source) and `report` (categories, the list, the command line).
"""

from .report import ROOT, category, main, summary
from .scan import Scanner
from .type_index import SOURCE_DIRS, Index

__all__ = ["ROOT", "SOURCE_DIRS", "Index", "Scanner", "category", "main", "summary"]
