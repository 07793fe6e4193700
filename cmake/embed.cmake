# Turns a file into a C++ source that holds its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<function> -DNAMESPACE=<ns> -P embed.cmake
# The source defines `std::span<const std::uint8_t> <ns>::<function>()`.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}\n#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\n\nnamespace {\nconst std::uint8_t kData[${size}] = {\n${bytes}\n};\n}\n\nstd::span<const std::uint8_t> ${NAME}() { return {kData, ${size}}; }\n\n} // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
