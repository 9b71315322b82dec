# ppc64el: 64-bit little-endian POWER (POWER8 and later).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(sablona_triplet powerpc64le-linux-gnu)
set(sablona_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
