// Left of a pair of folders whose libraries include each other.
#pragma once
int left();
