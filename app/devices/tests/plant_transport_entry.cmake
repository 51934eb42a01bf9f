# The build's check of the transports' entries (check_transport_entries.cmake)
# run on copies: the headers and the table as they are pass it; an entry
# planted in a copy of a VLNet family header that no row names, and a row
# planted in a copy of the table that names no entry, each stop it with its
# line. Fails unless the check finds exactly what was planted.
#
#   cmake -DCHECK=<check_transport_entries.cmake> -DTABLE=<TransportEntries.h>
#         -DVLNET=<vlnet.h> -DVLONVIFS=<vlonvifs.h> -DWORK=<a folder of its own>
#         -P plant_transport_entry.cmake
cmake_minimum_required(VERSION 3.24)

file(REMOVE_RECURSE "${WORK}")
get_filename_component(vlnet_dir "${VLNET}" DIRECTORY)
file(COPY "${vlnet_dir}/" DESTINATION "${WORK}/include")
file(COPY "${TABLE}" DESTINATION "${WORK}")
get_filename_component(vlnet_name "${VLNET}" NAME)
get_filename_component(table_name "${TABLE}" NAME)
set(copy_vlnet "${WORK}/include/${vlnet_name}")
set(copy_table "${WORK}/${table_name}")

# Runs the check on the copies: its result and what it said.
function(run_check out_result out_text)
    execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${copy_table} -DVLNET=${copy_vlnet} -DVLONVIFS=${VLONVIFS}
        -P ${CHECK} RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# The check on the copies as they stand now must fail with `found` and say
# nothing matching `not_found`; `what` names the plant.
function(expect_refused what found not_found)
    run_check(result text)
    if(result EQUAL 0 OR NOT text MATCHES "${found}")
        message(FATAL_ERROR "${what} passed the check: ${text}")
    endif()
    if(text MATCHES "${not_found}")
        message(FATAL_ERROR "${what}: the check also said '${not_found}': ${text}")
    endif()
    message(STATUS "planted and found: ${what}")
endfunction()

run_check(result text)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copies as they are fail the check: ${text}")
endif()

# An entry of a family header, declared over two lines as the headers do
# where a line is long, after a comment that names another entry (which the
# check must not read as one).
file(APPEND "${WORK}/include/vlnet/talk.h" "
/* Planted: like VLNetStartDualtalk, on no row. */
VLNET_API int VLNET_CALL VLNetPlantedEntry(
    int handle, const VLNET_DUALTALK_REQUEST* request);
")
expect_refused("an entry in vlnet/talk.h on no row"
    "VLNetPlantedEntry \\(vlnet/talk.h\\): an entry of the transports' headers on no row"
    "VLNetStartDualtalk \\(")

# A row whose entry no header declares, the headers as they were.
file(COPY "${vlnet_dir}/vlnet/talk.h" DESTINATION "${WORK}/include/vlnet")
file(APPEND "${copy_table}" "VL_RETURNS(VLNetPlantedRow, Reads)\n")
expect_refused("a row that names no entry" "VLNetPlantedRow: a row of [^ ]+ that names no entry"
    "VLNetPlantedEntry")
file(REMOVE_RECURSE "${WORK}")
