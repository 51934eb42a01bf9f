// The tests of chosen source files in a program that holds several.
//
// Test files that share their headers are compiled into one program (see
// vl_add_test's PROGRAM in cmake/Testing.cmake): a program's compile and
// link then cost once what they cost once per file. Each ctest test still
// runs the tests of its own files, named in VL_TEST_FILES (base names,
// separated by ':'), with its own time-out, lab and shards.
#pragma once
#include <string>

namespace vltest
{

// Narrows GoogleTest's filter to the tests defined in the files that
// VL_TEST_FILES names, after InitGoogleTest and before RUN_ALL_TESTS; a
// filter given on the command line still applies within them. Returns false
// (having said why) when a named file defines no test of the program: a
// test renamed or moved would otherwise run nothing and pass.
bool selectTestFiles();

// What a program's end found of its tests' work (endWork below): nothing,
// or what was left, said in `report`. `stillRunning`: some of it still runs
// on another thread, so that the process must end without freeing what it
// may use (the statics, the libraries' state), as the program's own end
// does then.
struct ProgramEnd {
    std::string report;
    bool stillRunning = false;
};
using EndWork = ProgramEnd (*)();

// InitGoogleTest, selectTestFiles, RUN_ALL_TESTS, then `endWork`: the body
// of every test program's main, before its application object goes.
// `endWork` ends the threads and pending work of the code under test, as
// the program ends them; what it reports fails the program (exit code 1),
// at once, skipping the static objects' end, when some of it still runs.
//
// A program of several files' tests (vl_add_test_program) run by hand, with
// no VL_TEST_FILES, runs them all in one process where ctest runs each
// file's in a process of its own; it says so, and how to run one file's as
// ctest does, in one line at its start.
int runTests(int* argc, char** argv, EndWork endWork = nullptr);

// Called once by the source the build adds to a program of several files'
// tests: the ctest tests it holds, "name=file[:file][@lab]" each,
// separated by ';'. Returns true.
bool setProgramTests(const char* tests);

} // namespace vltest
