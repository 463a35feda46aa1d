# The header-only peer libraries (EnTT, palacaze/sigslot, nano-signal-slot)
# and where they are: shared/peers beside the repository, or ZEZURIR_PEERS.
# Each one found is an INTERFACE target peer_<folder> (entt, sigslot, nano),
# its headers included as system headers; a missing one gives a line saying
# so. bench_peer_versions() writes the versions of every library measured
# to versions.txt in the build directory, for the tables.
get_filename_component(bench_default_peers "${CMAKE_CURRENT_LIST_DIR}/../../shared/peers" ABSOLUTE)
set(ZEZURIR_PEERS "${bench_default_peers}" CACHE PATH "Folder of the peer libraries' headers")

function(bench_peer folder include header label)
  if(EXISTS "${ZEZURIR_PEERS}/${folder}/${include}/${header}")
    add_library(peer_${folder} INTERFACE)
    target_include_directories(peer_${folder} SYSTEM INTERFACE "${ZEZURIR_PEERS}/${folder}/${include}")
  else()
    message(STATUS "bench: ${label} not found in ${ZEZURIR_PEERS}/${folder} (set ZEZURIR_PEERS): skipped")
  endif()
endfunction()

bench_peer(entt src entt/signal/sigh.hpp "EnTT")
bench_peer(sigslot include sigslot/signal.hpp "palacaze/sigslot")
bench_peer(nano . nano_signal_slot.hpp "nano-signal-slot")

# One line per library: its key and its version. The peers' versions are
# those their folder's README names.
function(bench_peer_versions)
  set(lines "")
  if(Boost_FOUND)
    string(APPEND lines "boost ${Boost_VERSION_STRING}\n")
  endif()
  if(Qt5Core_FOUND)
    string(APPEND lines "qt ${Qt5Core_VERSION}\n")
  endif()
  if(EXISTS "${ZEZURIR_PEERS}/README.md")
    file(STRINGS "${ZEZURIR_PEERS}/README.md" rows REGEX "^\\| `[a-z]+/`")
    foreach(row IN LISTS rows)
      if(row MATCHES "^\\| `([a-z]+)/` \\|[^|]*\\| *v?([0-9][0-9.]*)")
        string(APPEND lines "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/versions.txt" "${lines}")
endfunction()
