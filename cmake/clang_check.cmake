# The clang syntax check, a test: every translation unit scripts/fuzz.sh
# builds is parsed by clang (scripts/clang_check.sh) with the flags of this
# build, so a construct g++ takes and clang rejects fails here rather than
# at the next fuzzing session. Skipped when clang is not installed.
if(NOT KO_BUILD_TESTS OR KO_BUILD_FUZZ)
  return()
endif()

# The libFuzzer entries link only with clang (calculus/CMakeLists.txt builds
# them with KO_BUILD_FUZZ): here they are compiled by no target of the
# build, only listed with their include paths in compile_commands.json.
file(GLOB fuzz_entry_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/calculus/fuzz/*.cpp)
add_library(fuzz-entries OBJECT EXCLUDE_FROM_ALL ${fuzz_entry_sources}
            ${PROJECT_SOURCE_DIR}/ko-engine/tests/figures/svg_check.cpp)
target_link_libraries(fuzz-entries PRIVATE calculus figure-fixture PkgConfig::KO_SVG_CHECK)
target_include_directories(fuzz-entries PRIVATE ${PROJECT_SOURCE_DIR}/ko-engine/tests
                           ${PROJECT_SOURCE_DIR}/calculus/tests/tools)

add_test(NAME clang-syntax
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/clang_check.sh ${PROJECT_BINARY_DIR}
                 ko-engine calculus figure-fixture fuzz-entries)
# Two clang processes at a time (KO_CLANG_CHECK_JOBS), counted as two by
# ctest -j; a first pass over a fresh build takes minutes on two cores.
set_tests_properties(clang-syntax PROPERTIES SKIP_RETURN_CODE 77 PROCESSORS 2 TIMEOUT 1500)
