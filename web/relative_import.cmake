# Copies a vendored module (cmake -P) from INPUT to OUTPUT with its import of the package NAME
# made a relative one, FILE (`from "NAME"` becomes `from "./FILE"`): a worker has no import map,
# so it cannot resolve a package's bare name as the page does. Fails if the import is not there
# (a new version of the module that imports it otherwise is noticed at once).
file(READ ${INPUT} text)
set(bare "from \"${NAME}\"")
string(FIND "${text}" "${bare}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${INPUT} does not import ${NAME}: look again at how it is vendored")
endif()
string(REPLACE "${bare}" "from \"./${FILE}\"" text "${text}")
file(WRITE ${OUTPUT} "${text}")
