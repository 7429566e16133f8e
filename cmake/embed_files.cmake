# Turns files into a C++ source of byte arrays, run at build time:
#   cmake -DOUTPUT=<file.cpp> -DFUNCTION=<name> -DLIST=<list.txt> -P embed_files.cmake
# LIST names a text file with one file per line: the name it is served by, a tab, its path. The source defines the function
# vkt::shell::FUNCTION(), a table sorted by path, each entry with the file's MIME type and its
# bytes (followed by a NUL that the size leaves out, so text can be read as a C string).

function(vkt_mime_type path out)
  string(REGEX MATCH "\\.[^./]+$" ext "${path}")
  string(TOLOWER "${ext}" ext)
  set(types
    ".html" "text/html" ".css" "text/css" ".js" "text/javascript" ".json" "application/json"
    ".svg" "image/svg+xml" ".png" "image/png" ".jpg" "image/jpeg" ".jpeg" "image/jpeg"
    ".webp" "image/webp" ".ico" "image/x-icon" ".woff2" "font/woff2" ".woff" "font/woff"
    ".ttf" "font/ttf" ".txt" "text/plain" ".md" "text/markdown")
  list(FIND types "${ext}" at)
  if(at EQUAL -1 OR ext STREQUAL "")
    set(${out} "application/octet-stream" PARENT_SCOPE)
  else()
    math(EXPR at "${at} + 1")
    list(GET types ${at} type)
    set(${out} "${type}" PARENT_SCOPE)
  endif()
endfunction()

set(body "")
set(table "")
set(index 0)
file(STRINGS "${LIST}" lines)
list(SORT lines)  # by name: the name comes first and a tab sorts before any character of a name
foreach(line IN LISTS lines)
  string(FIND "${line}" "\t" tab)
  string(SUBSTRING "${line}" 0 ${tab} name)
  math(EXPR tab "${tab} + 1")
  string(SUBSTRING "${line}" ${tab} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Break the array into lines of 32 bytes so compilers and editors stay comfortable.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  vkt_mime_type("${name}" mime)
  string(APPEND body "const unsigned char file_${index}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", \"${mime}\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated at build time from the files listed in ${LIST}; do not edit.
#include <span>

#include \"shell/gtk/embedded_files.hpp\"

namespace vkt::shell {
namespace {

${body}
const EmbeddedFile files[] = {
${table}    {\"\", \"\", nullptr, 0},
};

}  // namespace

std::span<const EmbeddedFile> ${FUNCTION}() { return {files, ${index}}; }

}  // namespace vkt::shell
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
