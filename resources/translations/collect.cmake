# cmake -DLUPDATE=<lupdate> -DSOURCES=<list file> -DINCLUDE=<folder> -DOUTPUT=<ts> -DWERROR=<ON|OFF> -P collect.cmake
#
# Collects the texts of the sources listed in SOURCES into a new OUTPUT. The sources include the project's headers
# from its root, which lupdate needs as an include folder to see the classes whose members translate their texts;
# what lupdate still has to say is a fault of the sources, so it fails the build where warnings do.

cmake_minimum_required(VERSION 3.25)

file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND "${LUPDATE}" -silent -no-obsolete -locations none -source-language da -target-language da
        -I "${INCLUDE}" "@${SOURCES}" -ts "${OUTPUT}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE said
    ERROR_VARIABLE said)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${result}):\n${said}")
endif()
if(NOT said STREQUAL "")
    if(WERROR)
        message(FATAL_ERROR "lupdate warned:\n${said}")
    endif()
    message(WARNING "lupdate warned:\n${said}")
endif()
