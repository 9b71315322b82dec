# s390x: IBM Z, the one big-endian architecture released.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(sablona_triplet s390x-linux-gnu)
set(sablona_qemu qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
