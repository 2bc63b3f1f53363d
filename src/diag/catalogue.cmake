# The message catalogue and the code-page conversions (included from src/diag/CMakeLists.txt).
# The translations under translations/ are UTF-8 source text, included by catalogue_tables.cpp.
target_sources(dvx_lib_diag PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_convert.cpp
)
