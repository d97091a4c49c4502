# The write-back's policy over a host of the test's own (tests/fake_host.h):
# its sources without any host layer, in a test program of their own, for
# the Linux suite and the Windows one alike.
set(VELKTAG_POLICY_SOURCES
  ${CMAKE_SOURCE_DIR}/src/host/write_back.cpp
  ${CMAKE_SOURCE_DIR}/src/host/write_back_in_place.cpp
  ${CMAKE_SOURCE_DIR}/src/host/write_back_journal.cpp
  ${CMAKE_SOURCE_DIR}/src/host/write_back_left_overs.cpp
  ${CMAKE_SOURCE_DIR}/src/host/write_back_looks.cpp
  ${CMAKE_SOURCE_DIR}/src/host/write_back_replace.cpp
  ${CMAKE_SOURCE_DIR}/src/host/host_notices.cpp
  ${CMAKE_SOURCE_DIR}/src/host/portable/beside_names.cpp
  ${CMAKE_SOURCE_DIR}/src/host/portable/journal.cpp)
add_executable(write_back_rules_tests ${CMAKE_SOURCE_DIR}/tests/write_back_rules_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/fake_host.cpp ${VELKTAG_POLICY_SOURCES})
target_include_directories(write_back_rules_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(write_back_rules_tests PRIVATE GTest::gtest_main)
