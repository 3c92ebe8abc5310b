# Writes the page's service worker (cmake -P): the template TEMPLATE with @FILES@ the page's files
# (FILES, relative to ROOT, '|'-separated) and @BUILD@ a hash of all their contents, into OUTPUT.
# A build that changes any file is a new cache name, so browsers take the new files up.
cmake_minimum_required(VERSION 3.25)  # @NAME@ read as text, not as a variable
string(REPLACE "|" ";" FILES "${FILES}")
set(hashes "")
set(quoted "")
foreach(file ${FILES})
  file(SHA256 ${ROOT}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  list(APPEND quoted "'${file}'")
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING ${build} 0 16 build)
list(JOIN quoted ", " files)
file(READ ${TEMPLATE} text)
string(REPLACE "@BUILD@" "${build}" text "${text}")
string(REPLACE "@FILES@" "${files}" text "${text}")
file(WRITE ${OUTPUT} "${text}")
