// The Mot1 records are read inline; this unit places their header with the skeleton motions.
#include "game/driver/mot1_file.h"
