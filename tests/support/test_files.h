// The tests of chosen source files in a program that holds several.
//
// Test files that share their headers are compiled into one program (see
// vl_add_test's PROGRAM in cmake/Testing.cmake): a program's compile and
// link then cost once what they cost once per file. Each ctest test still
// runs the tests of its own files, named in VL_TEST_FILES (base names,
// separated by ':'), with its own time-out, lab and shards.
#pragma once

namespace vltest
{

// Narrows GoogleTest's filter to the tests defined in the files that
// VL_TEST_FILES names, after InitGoogleTest and before RUN_ALL_TESTS; a
// filter given on the command line still applies within them. Returns false
// (having said why) when a named file defines no test of the program: a
// test renamed or moved would otherwise run nothing and pass.
bool selectTestFiles();

// InitGoogleTest, selectTestFiles, RUN_ALL_TESTS: the body of every test
// program's main.
int runTests(int* argc, char** argv);

} // namespace vltest
