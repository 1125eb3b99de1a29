// The file through which a fuzz entry hands its bytes to code that reads
// files: one per process, made fresh (never a name another user could have
// planted) and removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes data to the process's input file and returns its path; nullptr
// when the file cannot be written.
const char* WriteFuzzInput(const uint8_t* data, size_t size);

// The process's own folder that holds the input file (nullptr when it could
// not be made): the place for files the code under test writes.
const char* FuzzInputFolder();
