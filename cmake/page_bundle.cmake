# The page as the window serves it: the body's scripts, in index.html's order, joined into one
# file, so the page fetches and compiles one script instead of one per file. Run at build time:
#   cmake -DUI=<ui folder> -DOUTPUT=<folder> -P page_bundle.cmake
# writes OUTPUT/index.html (index.html with its body's scripts replaced by the one file) and
# OUTPUT/scripts.js. The page tests make their page with this same script (tests/ui/harness.js).
#
# Classic scripts share one global scope, so one file holding them in the same order runs the
# same top-level code in the same order, with the same names. What would differ is refused here:
# a script that is not a plain classic one (defer, async, module, inline), and a file that opens
# with a "use strict" directive (strict alone, it would make the whole file strict or do nothing).
# boot.js, the safety net in the head, stays a file of its own: it must run when the others do
# not parse.

set(VKT_PAGE_BUNDLE "scripts.js")

# The body's scripts of an index.html text, in order; anything but <script src="name.js"></script>
# stops the build.
function(vkt_page_scripts html out)
  string(FIND "${html}" "<body" body_at)
  if(body_at EQUAL -1)
    message(FATAL_ERROR "index.html has no body")
  endif()
  string(SUBSTRING "${html}" ${body_at} -1 body)
  string(REGEX MATCHALL "<script[^>]*>[^<]*</script>" tags "${body}")
  set(scripts "")
  foreach(tag IN LISTS tags)
    if(NOT tag MATCHES "^<script src=\"([A-Za-z0-9_-]+\\.js)\"></script>$")
      message(FATAL_ERROR "index.html: ${tag}: only plain classic scripts can be joined into one")
    endif()
    list(APPEND scripts "${CMAKE_MATCH_1}")
  endforeach()
  if(scripts STREQUAL "")
    message(FATAL_ERROR "index.html has no scripts in its body")
  endif()
  set(${out} "${scripts}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE OR NOT DEFINED OUTPUT)
  return()
endif()

file(READ "${UI}/index.html" html)
vkt_page_scripts("${html}" scripts)
if(EXISTS "${UI}/${VKT_PAGE_BUNDLE}")
  message(FATAL_ERROR "${UI}/${VKT_PAGE_BUNDLE} would be hidden by the joined scripts' file")
endif()

set(joined "// The page's scripts in index.html's order, joined at build time; do not edit.\n")
set(first TRUE)
foreach(script IN LISTS scripts)
  file(READ "${UI}/${script}" text)
  # The file's first statement after its opening comments.
  string(STRIP "${text}" opening)
  while(opening MATCHES "^//")
    string(FIND "${opening}" "\n" line_end)
    if(line_end EQUAL -1)
      set(opening "")
    else()
      string(SUBSTRING "${opening}" ${line_end} -1 opening)
      string(STRIP "${opening}" opening)
    endif()
  endwhile()
  if(opening MATCHES "^(\"use strict\"|'use strict')")
    message(FATAL_ERROR "${script} opens with a \"use strict\" directive, which would not mean "
                        "the same once the scripts are joined")
  endif()
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(APPEND joined "\n// ==== ${script} ====\n${text}")
  set(tag "<script src=\"${script}\"></script>")
  if(first)
    string(REPLACE "${tag}" "<script src=\"${VKT_PAGE_BUNDLE}\"></script>" html "${html}")
    set(first FALSE)
  else()
    string(REPLACE "${tag}\n" "" html "${html}")
    string(REPLACE "${tag}" "" html "${html}")
  endif()
endforeach()

foreach(pair IN ITEMS "index.html|html" "${VKT_PAGE_BUNDLE}|joined")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 variable)
  file(WRITE "${OUTPUT}/${name}.tmp" "${${variable}}")
  file(COPY_FILE "${OUTPUT}/${name}.tmp" "${OUTPUT}/${name}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}/${name}.tmp")
endforeach()
