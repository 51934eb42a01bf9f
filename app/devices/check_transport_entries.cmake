# Every entry of VLNet's and VLOnvifs' headers, as the program includes them
# (vlnet.h with the family headers it includes, vlonvifs.h), has its row in
# the transports' entries (TransportEntries.h), and every VLNet or VLOnvifs
# row there names an entry of them. Run by the build before the program's
# libraries compile (app/devices/CMakeLists.txt), so an entry added to a
# header stops the build until it is sorted: whether it waits and whether it
# may change a device.
#
#   cmake -DTABLE=<TransportEntries.h> -DVLNET=<vlnet.h> -DVLONVIFS=<vlonvifs.h>
#         [-DSTAMP=<file touched when nothing is wrong>] -P check_transport_entries.cmake
#
# Prints every fault found and fails when there is one. Its tests
# (app/devices/tests) plant an entry in a copy of a header and a row in a
# copy of the table.
cmake_minimum_required(VERSION 3.24)

foreach(var TABLE VLNET VLONVIFS)
    if(NOT DEFINED ${var} OR NOT EXISTS "${${var}}")
        message(FATAL_ERROR "check_transport_entries: ${var} names no file ('${${var}}')")
    endif()
    get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# The text of a C header without its comments.
function(vl_header_code path out)
    file(READ "${path}" text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" " " text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The headers: vlnet.h, the family headers it includes (beside it), and
# vlonvifs.h.
get_filename_component(vlnet_dir "${VLNET}" DIRECTORY)
vl_header_code("${VLNET}" vlnet_code)
string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]+\"" vlnet_includes "${vlnet_code}")
set(headers "${VLNET}")
foreach(line ${vlnet_includes})
    string(REGEX REPLACE "^#[ \t]*include[ \t]*\"([^\"]+)\"$" "\\1" included "${line}")
    list(APPEND headers "${vlnet_dir}/${included}")
endforeach()
list(APPEND headers "${VLONVIFS}")

# The entries each declares: VLNET_API (VLONVIFS_API) ... <name>(.
set(entries "")
foreach(header ${headers})
    if(NOT EXISTS "${header}")
        message(FATAL_ERROR "check_transport_entries: ${header}, included by ${VLNET}, is not there")
    endif()
    vl_header_code("${header}" code)
    string(REGEX MATCHALL "(VLNET_API|VLONVIFS_API)[^;{(]*[ \t\r\n*](VLNet|VLOnvif)[A-Za-z0-9_]+[ \t\r\n]*\\("
        declarations "${code}")
    file(RELATIVE_PATH shown "${vlnet_dir}" "${header}")
    if(header STREQUAL VLONVIFS)
        get_filename_component(shown "${header}" NAME)
    endif()
    foreach(declaration ${declarations})
        string(REGEX MATCH "(VLNet|VLOnvif)[A-Za-z0-9_]+[ \t\r\n]*\\($" name "${declaration}")
        string(REGEX REPLACE "[ \t\r\n]*\\($" "" name "${name}")
        list(APPEND entries "${name}")
        set(header_of_${name} "${shown}")
    endforeach()
endforeach()

# The rows: one line each.
file(STRINGS "${TABLE}" row_lines REGEX "^VL_(RETURNS|WAITS|CONNECTS)\\(")
set(rows "")
set(faults "")
foreach(line ${row_lines})
    string(REGEX REPLACE "^VL_[A-Z]+\\(([A-Za-z0-9_]+),.*$" "\\1" name "${line}")
    if(name IN_LIST rows)
        list(APPEND faults "${name}: two rows of ${TABLE}")
    endif()
    list(APPEND rows "${name}")
endforeach()

foreach(name ${entries})
    if(NOT name IN_LIST rows)
        string(CONCAT fault "${name} (${header_of_${name}}): an entry of the transports' headers on no row "
            "of ${TABLE} (VL_WAITS where it waits on a device, VL_CONNECTS for a connection, else "
            "VL_RETURNS, each Writes where it may change one)")
        list(APPEND faults "${fault}")
    endif()
endforeach()
foreach(name ${rows})
    if(name MATCHES "^(VLNet|VLOnvif)" AND NOT name IN_LIST entries)
        list(APPEND faults "${name}: a row of ${TABLE} that names no entry of VLNet's or VLOnvifs' headers")
    endif()
endforeach()

if(faults)
    string(REPLACE ";" "\n" text "${faults}")
    message(FATAL_ERROR "The transports' entries:\n${text}")
endif()
list(LENGTH entries count)
if(count EQUAL 0)
    message(FATAL_ERROR "check_transport_entries: no entry found in ${VLNET} and ${VLONVIFS}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
