// The MPEG audio front end, called like a command-line program:
//   mp2decode_main(5, {"mp2decode", "in.mp2", "-Q", "-o", "out.aiff"})
// decodes the file into the output named by -o, its module chosen by the
// extension.  Returns 0 on success, 4 when playing failed, 1 for a bad
// output option ("-o" twice, an unknown extension), 2 when no file is named.
// The process always lives on.  Prints a start line on standard output and
// diagnostics (none with -Q) on standard error.
#pragma once

namespace mp2decode {

int mp2decode_main(int argc, char* argv[]);

} // namespace mp2decode

using mp2decode::mp2decode_main;
