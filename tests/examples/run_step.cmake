# The steps of the example checks. run(COMMAND...) runs a command in WORK and
# fails the test when it fails; its output is left in `output`.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command} answered ${result}:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# bounded(VAR SECONDS COMMAND...): sets VAR to the command line that runs
# COMMAND... as a process group of its own for at most SECONDS, a limit only
# a hang reaches: then the group is stopped (TERM, and KILL 10 s later) and
# the answer is 124 or 137. Whatever of the group still runs once the command
# has ended (a child it forked and never waited for, as a library's bus
# launcher is) is named on the error output and killed, and a command that
# succeeded answers 125 then: the test leaves nothing running behind it,
# even when the test runner gives up on the script first. (No semicolons in
# the script: the list would split it at them.)
function(bounded var seconds)
  set(script [[
limit=$1
shift
timeout -k 10 "$limit" "$@" &
group=$!
wait "$group"
answer=$?
if [ "$answer" -eq 124 ] || [ "$answer" -eq 137 ]
then
  echo "$1 still ran after $limit s and was stopped" >&2
fi
left() {
  for stat in /proc/[0-9]*/stat
  do
    read -r line 2>/dev/null < "$stat" || continue
    set -- ${line##*) }
    [ "$3" = "$group" ] && [ "$1" != Z ] && echo "${stat%/stat}"
  done
}
stray=$(left)
if [ -n "$stray" ]
then
  echo "still running after $1 ended, killed:" >&2
  for process in $stray
  do
    echo "  ${process#/proc/} $(tr '\0' ' ' 2>/dev/null < "$process/cmdline")" >&2
  done
  kill -KILL "-$group" 2>/dev/null
  waited=0
  while [ -n "$(left)" ] && [ "$waited" -lt 100 ]
  do
    sleep 0.1
    waited=$((waited + 1))
  done
  [ "$answer" -eq 0 ] && answer=125
fi
exit "$answer"
]])
  set(${var} sh -c "${script}" bounded ${seconds} ${ARGN} PARENT_SCOPE)
endfunction()
