# i386: 32-bit x86 PCs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(sablona_triplet i686-linux-gnu)
set(sablona_qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
