// Runs a script that mixes kinds, for the test of the notes written at exit: the notes
// table exists only when KELV_VM_NOTES is set as the program starts.

#include "game/script/vm.h"
#include "tests/support/script_listing.h"

int main() {
    kelv::script::Vm vm;
    kelv::test::run_listing(vm, R"(
@12 INT_CONST 1
@12 FLOAT_CONST 2.5
@12 BINARY_OPERATOR +
POP
@13 INT_CONST 1
@13 FLOAT_CONST 2.0
@13 BINARY_OPERATOR +
POP
@14 STRING_CONST "1"
@14 JUMP_ZERO done
done:
NOP
)",
                            "m");
    return 0;
}
