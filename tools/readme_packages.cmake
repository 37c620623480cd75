# Writes the Debian package's dependencies from tools/packages into README.md,
# between the two marker lines below; with -DCHECK=ON it only fails when the
# README names others.
#   cmake -P tools/readme_packages.cmake
#   cmake -DCHECK=ON -P tools/readme_packages.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Packages.cmake)
set(readme ${CMAKE_CURRENT_LIST_DIR}/../README.md)
set(begin "<!-- Abhängigkeiten des Pakets: aus tools/packages, erneuert mit `cmake -P tools/readme_packages.cmake` -->\n")
set(end "<!-- Ende der Abhängigkeiten -->\n")

function(quoted out)
  list(TRANSFORM ARGN PREPEND "`")
  list(TRANSFORM ARGN APPEND "`")
  list(JOIN ARGN ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
belegwerk_packages(run run)
belegwerk_packages(lib lib)
quoted(run ${run})
quoted(lib ${lib})
set(block "- Programme und Daten: ${run}\n- Bibliotheken, jeweils in der Version, mit der das Paket gebaut wurde, oder neuer: ${lib}\n")

file(READ ${readme} text)
string(FIND "${text}" "${begin}" from)
string(FIND "${text}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "README.md lacks the lines\n${begin}${end}")
endif()
string(LENGTH "${begin}" length)
math(EXPR inside "${from} + ${length}")
math(EXPR length "${to} - ${inside}")
string(SUBSTRING "${text}" ${inside} ${length} current)
if(current STREQUAL block)
  message(STATUS "README.md names the package's dependencies of tools/packages")
elseif(CHECK)
  message(FATAL_ERROR "README.md names other dependencies than tools/packages; "
                      "renew them with: cmake -P tools/readme_packages.cmake\n"
                      "README.md:\n${current}tools/packages:\n${block}")
else()
  string(SUBSTRING "${text}" 0 ${inside} head)
  string(SUBSTRING "${text}" ${to} -1 tail)
  file(WRITE ${readme} "${head}${block}${tail}")
  message(STATUS "README.md: dependencies renewed")
endif()
