# Turns a file into a C++ source that holds its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<name> -DNAMESPACE=<ns> [-DHEADER=<include>]
#         [-DARRAY=ON] -P embed.cmake
# By default the source defines `std::span<const std::uint8_t> <ns>::<name>()`; with ARRAY it
# defines the array `const std::uint8_t <ns>::<name>[]` and `const std::uint64_t <name>_size`,
# declared in HEADER.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
set(text "// Generated from ${INPUT}\n")
if(HEADER)
  string(APPEND text "#include \"${HEADER}\"\n")
endif()
string(APPEND text "#include <cstdint>\n#include <span>\n\nnamespace ${NAMESPACE} {\n\n")
if(ARRAY)
  string(APPEND text "const std::uint8_t ${NAME}[${size}] = {\n${bytes}\n};\nconst std::uint64_t ${NAME}_size = ${size};\n")
else()
  string(APPEND text "namespace {\nconst std::uint8_t kData[${size}] = {\n${bytes}\n};\n}\n\nstd::span<const std::uint8_t> ${NAME}() { return {kData, ${size}}; }\n")
endif()
string(APPEND text "\n} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
