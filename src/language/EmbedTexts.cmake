# Writes the built-in language texts into a C++ source as byte arrays, so that the bytes (byte
# order mark and CR LF included) are compiled in exactly as they are in the source tree.
# Called as: cmake -DOUTPUT=<file.cpp> -DTEXTS_DIR=<dir> -DNAMES=a,b,c -P EmbedTexts.cmake
string(REPLACE "," ";" NAMES "${NAMES}")
set(_body "// Generated from src/language/texts by EmbedTexts.cmake; do not edit.\n#include <cstddef>\n\nnamespace qel::language::builtin_data {\n")
foreach(_name IN LISTS NAMES)
  file(READ "${TEXTS_DIR}/${_name}.lng" _hex HEX)
  string(LENGTH "${_hex}" _len)
  math(EXPR _bytes "${_len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _arr "${_hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" _arr "${_arr}")
  string(APPEND _body "extern const unsigned char k${_name}[];\nextern const std::size_t k${_name}Size;\n")
  string(APPEND _body "const unsigned char k${_name}[] = {\n${_arr}0};\nconst std::size_t k${_name}Size = ${_bytes};\n")
endforeach()
string(APPEND _body "} // namespace qel::language::builtin_data\n")
file(WRITE "${OUTPUT}.tmp" "${_body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
