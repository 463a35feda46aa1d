# SPDX-License-Identifier: MIT
# The libraries that zezurir is measured against, for the benchmarks and the
# safety programs alike. Boost.Signals2 and Qt 5 come from the system
# (Boost_FOUND, Qt5_FOUND; bench_qt(target) sets a Qt target up). The
# header-only peers (EnTT, palacaze/sigslot, nano-signal-slot) come from
# shared/peers beside the repository, or ZEZURIR_PEERS: each one found is an
# INTERFACE target peer_<folder> (entt, sigslot, nano), its headers included
# as system headers. A library missing gives a line saying so. And
# bench_versions() writes the version of each one found to versions.txt in
# the build directory, for the tables.
find_package(Boost 1.69 QUIET)
if(NOT Boost_FOUND)
  message(STATUS "bench: Boost.Signals2 not found (Debian: libboost-dev): skipped")
endif()
find_package(Qt5 QUIET COMPONENTS Core)
if(NOT Qt5_FOUND)
  message(STATUS "bench: Qt 5 not found (Debian: qtbase5-dev): skipped")
endif()

# Qt's sources name the keyword emit themselves: QT_NO_KEYWORDS.
function(bench_qt target)
  target_link_libraries(${target} PRIVATE Qt5::Core)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()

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
function(bench_versions)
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
