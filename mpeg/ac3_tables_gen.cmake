# Writes the C++ definitions of the AC-3 decoder's standard tables from
# ac3-tables.tsv (the tables are never typed by hand).
#   cmake -DIN=ac3-tables.tsv -DOUT=ac3_tables_data.cpp -P ac3_tables_gen.cmake
# Each entry: section name;column(s) separated by '+';C type;C name.  Several
# columns give a two-dimensional table, one row per column.  The declarations
# in ac3_tables.h fix every size, so a table of the wrong length fails to build.
set(tables
  "fscod|sample_rate_Hz|int32_t|kAc3SampleRate"
  "frmsizecod|nominal_bit_rate_kbps|uint16_t|kAc3BitRateKbps"
  "frmsizecod|words_48kHz+words_44.1kHz+words_32kHz|uint16_t|kAc3FrameWords"
  "acmod|nfchans|uint8_t|kAc3FullChannels"
  "slowdec|slowdec|int16_t|kAc3SlowDecay"
  "fastdec|fastdec|int16_t|kAc3FastDecay"
  "slowgain|slowgain|int16_t|kAc3SlowGain"
  "dbpbtab|dbpbtab|int16_t|kAc3DbPerBit"
  "floortab|floortab|int16_t|kAc3Floor"
  "fastgain|fastgain|int16_t|kAc3FastGain"
  "bndtab, bndsz|bndtab|uint8_t|kAc3BandStart"
  "bndtab, bndsz|bndsz|uint8_t|kAc3BandSize"
  "masktab|masktab|uint8_t|kAc3MaskTab"
  "latab|latab|int16_t|kAc3LogAdd"
  "hth|hth_48kHz+hth_44.1kHz+hth_32kHz|int16_t|kAc3HearingThreshold"
  "baptab|baptab|uint8_t|kAc3BapTab"
  "bap quantizers|bits|uint8_t|kAc3MantissaBits"
  "bap quantizers|quantizer_levels|int32_t|kAc3QuantizerLevels"
  "rematrix bands|low_bin|int16_t|kAc3RematrixLow"
  "rematrix bands|high_bin|int16_t|kAc3RematrixHigh"
  "window w<n>|w|double|kAc3Window")

file(READ "${IN}" text)
# List-safe lines: no semicolons or brackets reach CMake's list handling.
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "<" text "${text}")
string(REPLACE "]" ">" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

# Split into sections: for each, its header row and data rows.
set(section "")
set(sections "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## (.*)$")
    string(REGEX REPLACE " — .*$" "" section "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${section}" id)
    list(APPEND sections "${section}")
    set(header_${id} "")
    set(rows_${id} "")
  elseif(line MATCHES "^#" OR line STREQUAL "" OR section STREQUAL "")
    continue()
  else()
    string(MAKE_C_IDENTIFIER "${section}" id)
    string(REPLACE "\t" "|" row "${line}")
    if(header_${id} STREQUAL "")
      set(header_${id} "${row}")
    else()
      list(APPEND rows_${id} "${row}")
    endif()
  endif()
endforeach()

function(column_values id column out)
  string(REPLACE "|" ";" names "${header_${id}}")
  list(FIND names "${column}" index)
  if(index LESS 0)
    message(FATAL_ERROR "ac3-tables.tsv: no column ${column}")
  endif()
  set(values "")
  foreach(row IN LISTS rows_${id})
    string(REPLACE "|" ";" cells "${row}")
    list(GET cells ${index} v)
    if(NOT v MATCHES "^-?[0-9]+(\\.[0-9]+)?(e-?[0-9]+)?$")
      message(FATAL_ERROR "ac3-tables.tsv: ${column} holds '${v}'")
    endif()
    list(APPEND values "${v}")
  endforeach()
  list(JOIN values ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

set(code "// Made by ac3_tables_gen.cmake from ac3-tables.tsv; do not edit.\n")
string(APPEND code "#include \"mpeg/ac3_tables.h\"\n\nnamespace mpeg {\n\n")
foreach(entry IN LISTS tables)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 section)
  list(GET parts 1 columns)
  list(GET parts 2 type)
  list(GET parts 3 name)
  list(FIND sections "${section}" found)
  if(found LESS 0)
    message(FATAL_ERROR "ac3-tables.tsv: no section ${section}")
  endif()
  string(MAKE_C_IDENTIFIER "${section}" id)
  string(REPLACE "+" ";" columns "${columns}")
  list(LENGTH columns ncolumns)
  if(ncolumns EQUAL 1)
    column_values(${id} "${columns}" v)
    string(APPEND code "const ${type} ${name}[] = {${v}};\n")
  else()
    list(LENGTH rows_${id} nrows)
    string(APPEND code "const ${type} ${name}[][${nrows}] = {\n")
    foreach(c IN LISTS columns)
      column_values(${id} "${c}" v)
      string(APPEND code "    {${v}},\n")
    endforeach()
    string(APPEND code "};\n")
  endif()
endforeach()
string(APPEND code "\n} // namespace mpeg\n")
file(WRITE "${OUT}.tmp" "${code}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
