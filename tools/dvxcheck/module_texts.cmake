# Writes the module's texts for the log explainer: every string literal of the product's sources
# (the log lines' formats, the last-error texts, the catalogue's English keys), as C++ literals
# spelled as in the source, one per line of OUTPUT. Adjacent literals are joined, as the compiler
# joins them. Run as: cmake -DSOURCE_DIR=<src> -DOUTPUT=<file> -P module_texts.cmake
#
# The explainer shows a log line only when it is one of these texts (with its conversions
# filled in), so a text added to the module is known to the explainer at the next build.
cmake_minimum_required(VERSION 3.20)

file(GLOB_RECURSE sources LIST_DIRECTORIES false "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
list(SORT sources)
set(body "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  # List separators and brackets would split or join CMake's list items: stand-ins first, put
  # back in each literal below.
  string(REPLACE ";" "@DVX_SEMI@" text "${text}")
  string(REPLACE "[" "@DVX_LB@" text "${text}")
  string(REPLACE "]" "@DVX_RB@" text "${text}")
  # Adjacent literals are one text: they are taken out as one token and written as "a" "b",
  # which the compiler joins (joining them here could run a hexadecimal escape into the next).
  string(REGEX REPLACE "\"[ \t\r\n]+\"" "@DVX_JOIN@" text "${text}")
  # Comments, character literals and string literals, left to right: whichever starts first
  # wins, so a quote inside a comment or an apostrophe inside a literal is not taken for one.
  string(REGEX MATCHALL "\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)+'|//[^\n]*|/\\*([^*]|\\*+[^*/])*\\*+/"
         tokens "${text}")
  foreach(token IN LISTS tokens)
    if(NOT token MATCHES "^\"")
      continue()
    endif()
    string(REPLACE "@DVX_LB@" "[" token "${token}")
    string(REPLACE "@DVX_RB@" "]" token "${token}")
    string(REPLACE "@DVX_SEMI@" ";" token "${token}")
    string(REPLACE "@DVX_JOIN@" "\" \"" token "${token}")
    if(token STREQUAL "\"\"")
      continue()
    endif()
    string(APPEND body "${token},\n")
  endforeach()
endforeach()
set(content "// Generated from the product's sources by tools/dvxcheck/module_texts.cmake.\n${body}")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
