# Tests of the message catalogue and the code-page conversions (included from
# tests/diag/CMakeLists.txt).
add_executable(catalogue_tests
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_contents_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_text_convert_test.cpp
)
target_link_libraries(catalogue_tests PRIVATE dvxcore dvxhostos GTest::gtest_main)
gtest_discover_tests(catalogue_tests)
