# The offline page in a real engine (WebKitGTK under a virtual display the
# test starts itself). Included from tests/CMakeLists.txt.
add_executable(qv_e2e_offline_page ${CMAKE_CURRENT_LIST_DIR}/offline_page_test.cpp)
target_link_libraries(qv_e2e_offline_page PRIVATE qv_config qv_settings_test qv_shell PkgConfig::WEBKIT GTest::gtest)
target_compile_definitions(qv_e2e_offline_page PRIVATE
  QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QV_E2E_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
qv_warnings(qv_e2e_offline_page)
add_dependencies(qv_e2e_test_programs qv_e2e_offline_page)
add_test(NAME offline_page COMMAND qv_e2e_offline_page)
set_tests_properties(offline_page PROPERTIES LABELS e2e TIMEOUT 300)
if(QV_SANITIZE MATCHES "address")
  set_tests_properties(offline_page PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/leak_suppressions.txt")
endif()
