# Turns a template database file into a C++ source that defines
# FUNCTION() returning its bytes. Run with cmake -P.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "empty template ${INPUT}")
endif()
# Sixteen bytes a line (CMake's regular expressions have no {n}).
string(REPEAT "[0-9a-f][0-9a-f]" 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"store/store.h\"

namespace pictorva::store {

std::string_view ${FUNCTION}() {
    static const unsigned char bytes[] = {
    ${bytes}
    };
    return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

}  // namespace pictorva::store
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
