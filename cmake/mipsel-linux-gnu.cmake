# mipsel: 32-bit little-endian MIPS (routers and boards of MIPS32 release 2
# and later).
set(sablona_triplet mipsel-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
