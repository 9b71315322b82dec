# Cross-building with Debian's cross compilers, and running what is built
# under qemu's user-mode emulator, named here so that no binfmt handler is
# needed.  Included by the toolchain files beside it, which set
# sablona_triplet (the GNU triplet, also the prefix of Debian's compiler
# and the name of its sysroot); the processor, the emulator and the oldest
# processor it emulates for the suites (sablona_qemu_cpu, QEMU_CPU's name
# of it, - for qemu's default) come from that triplet's row of
# packaging/architectures.
set(CMAKE_SYSTEM_NAME Linux)

# The columns by name, from the table's one reader.
execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../packaging/table triplet machine emulator cpu
  OUTPUT_VARIABLE sablona_rows
  RESULT_VARIABLE sablona_table_status)
if(NOT sablona_table_status EQUAL 0)
  message(FATAL_ERROR "packaging/table cannot read packaging/architectures: ${sablona_table_status}")
endif()
string(REGEX REPLACE "\n$" "" sablona_rows "${sablona_rows}")
string(REPLACE "\n" ";" sablona_rows "${sablona_rows}")
foreach(sablona_row IN LISTS sablona_rows)
  string(REPLACE "|" ";" sablona_columns "${sablona_row}")
  list(GET sablona_columns 0 sablona_row_triplet)
  if(sablona_row_triplet STREQUAL sablona_triplet)
    list(GET sablona_columns 1 CMAKE_SYSTEM_PROCESSOR)
    list(GET sablona_columns 2 sablona_qemu)
    list(GET sablona_columns 3 sablona_qemu_cpu)
  endif()
endforeach()
if(NOT sablona_qemu OR sablona_qemu STREQUAL "-")
  message(FATAL_ERROR "packaging/architectures has no cross build for ${sablona_triplet}")
endif()

find_program(sablona_cross_cxx ${sablona_triplet}-g++)
if(NOT sablona_cross_cxx)
  message(FATAL_ERROR "${sablona_triplet}-g++ not found: apt-get install g++-${sablona_triplet}")
endif()
set(CMAKE_CXX_COMPILER ${sablona_cross_cxx})

# The emulator only runs the suites: without it the build goes on and the
# tests fail, saying what to install.
find_program(sablona_cross_emulator ${sablona_qemu})
if(sablona_cross_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${sablona_cross_emulator})
else()
  # CMake reads a toolchain file more than once; say it once.
  get_property(sablona_warned GLOBAL PROPERTY sablona_emulator_warned)
endif()
if(NOT sablona_cross_emulator AND NOT sablona_warned)
  set_property(GLOBAL PROPERTY sablona_emulator_warned TRUE)
  message(WARNING "${sablona_qemu} not found: the build goes on, but its tests cannot run until qemu's user-mode emulators are installed (apt-get install qemu-user-static)")
endif()

# Libraries and headers from the target's sysroot only; programs (bats,
# the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${sablona_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
