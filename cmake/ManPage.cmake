# Makes the man page of mirelka-cli with help2man from the tool's own --help, with a
# section that holds the --help of every subcommand (the names are read from the
# top-level --help, so a new subcommand appears without an edit here).
#   cmake -DCLI=path/to/mirelka-cli -DINCLUDE_IN=static.h2m -DOUT=mirelka-cli.1 -P ManPage.cmake
foreach(var CLI INCLUDE_IN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
  endif()
endforeach()
find_program(HELP2MAN help2man REQUIRED)

# Text as roff that prints it as it stands: backslashes escaped, no line taken for a
# request.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CLI} --help OUTPUT_VARIABLE top RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CLI} --help failed (${status})")
endif()
string(FIND "${top}" "\nCommands:\n" list_start)
if(list_start EQUAL -1)
  message(FATAL_ERROR "no command list in the output of ${CLI} --help")
endif()
string(SUBSTRING "${top}" ${list_start} -1 list)
string(REGEX MATCH "\nCommands:\n(  [a-z][^\n]*\n)+" list "${list}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*  " names "${list}")
set(commands "")
foreach(line IN LISTS names)
  string(STRIP "${line}" name)
  list(APPEND commands ${name})
endforeach()
list(REMOVE_DUPLICATES commands)
if(NOT commands)
  message(FATAL_ERROR "no subcommand found in the output of ${CLI} --help")
endif()

file(READ ${INCLUDE_IN} include)
string(APPEND include "\n[COMMANDS]\nEach command prints these options with\n.BR \"mirelka\\-cli COMMAND \\-\\-help\" .\n")
foreach(name IN LISTS commands)
  execute_process(COMMAND ${CLI} ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} ${name} --help failed (${status})")
  endif()
  as_roff("${help}" help)
  string(APPEND include ".SS ${name}\n.nf\n${help}.fi\n")
endforeach()
get_filename_component(out_dir ${OUT} DIRECTORY)
set(include_file ${out_dir}/mirelka-cli.h2m)
file(WRITE ${include_file} "${include}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --locale=C.UTF-8
                        "--name=the Mirelka hydrocarbon calculation for laboratory automation"
                        --include=${include_file} --output=${OUT} ${CLI}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
