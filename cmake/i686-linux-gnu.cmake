# i386: 32-bit x86 PCs.
set(sablona_triplet i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
