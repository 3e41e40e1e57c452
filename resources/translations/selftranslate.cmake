# cmake -DINPUT=<ts> -DOUTPUT=<ts> -P selftranslate.cmake
#
# The program's texts are written in Danish, so the Danish translation maps every message to its own source
# text. Fills each unfinished translation of INPUT with its source and writes OUTPUT. Texts in a .ts file are
# XML-escaped the same way in <source> and <translation>, so the source is copied as it stands.

cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" ts)
set(result "")
set(unfinished "<translation type=\"unfinished\"></translation>")
while(TRUE)
    string(FIND "${ts}" "<message" begin)
    if(begin EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${ts}" 0 ${begin} before)
    string(APPEND result "${before}")
    string(SUBSTRING "${ts}" ${begin} -1 ts)
    string(FIND "${ts}" "</message>" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "${INPUT}: unterminated <message>")
    endif()
    math(EXPR end "${end} + 10")
    string(SUBSTRING "${ts}" 0 ${end} message)
    string(SUBSTRING "${ts}" ${end} -1 ts)
    if(message MATCHES "<numerusform")
        message(FATAL_ERROR "${INPUT}: plural forms are not translated by this script")
    endif()
    if(NOT message MATCHES "<source>([^<]*)</source>")
        message(FATAL_ERROR "${INPUT}: <message> without <source>")
    endif()
    set(source "${CMAKE_MATCH_1}")
    string(REPLACE "${unfinished}" "<translation>${source}</translation>" message "${message}")
    string(APPEND result "${message}")
endwhile()
string(APPEND result "${ts}")
file(WRITE "${OUTPUT}" "${result}")
