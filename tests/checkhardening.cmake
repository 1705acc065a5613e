# SPDX-License-Identifier: MIT
# Looks at a built program with readelf and fails unless it is hardened as
# release builds ask: a position-independent executable, every relocation
# bound at start-up and then read-only (full RELRO), stack canaries and
# fortified C library calls.
#   cmake -DREADELF=readelf -DPROGRAM=path/to/program -P checkhardening.cmake

function(readelf out)
    execute_process(COMMAND ${READELF} -W ${ARGN} ${PROGRAM}
                    OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "readelf ${ARGN} ${PROGRAM} failed: ${error}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf(header -h)
readelf(dynamic -d)
readelf(segments -l)
readelf(symbols --dyn-syms)

set(faults "")
if(NOT header MATCHES "Type:[ \t]+DYN")
    string(APPEND faults "\n  not position-independent: the ELF type is not DYN")
endif()
# A shared library is DYN too; the PIE flag says it is an executable.
if(NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*PIE")
    string(APPEND faults "\n  FLAGS_1 has no PIE")
endif()
if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
    string(APPEND faults "\n  relocations are bound lazily: no BIND_NOW (link with -z now)")
endif()
if(NOT segments MATCHES "GNU_RELRO")
    string(APPEND faults "\n  no GNU_RELRO segment (link with -z relro)")
endif()
if(NOT symbols MATCHES "__stack_chk_fail")
    string(APPEND faults "\n  no stack protector: __stack_chk_fail is not imported")
endif()
# The program formats and prints with the C library (the device path and
# its error messages), which fortification turns into the checked calls.
if(NOT symbols MATCHES "__[a-z]+_chk@")
    string(APPEND faults "\n  no fortified C library call (__*_chk) is imported")
endif()

if(faults)
    message(FATAL_ERROR "${PROGRAM} is not hardened:${faults}")
endif()
message(STATUS "${PROGRAM}: PIE, full RELRO, stack protector, fortified calls")
