# The layers of src/, from the bottom up: a file may include from its own folder's layer
# and the layers below it, never from one above. Run at every build (cmake -P, by the
# check_layers target the app's libraries depend on), so an include that climbs fails the
# build with the file, the line and the rule it breaks.
#
#   cmake -DSRC=<src folder> -P layers.cmake
cmake_minimum_required(VERSION 3.25)
set(layers core models aws utils service provider theme screens app)

# Includes that climb today and are known: the screens still take the root's providers
# from KorvelApp instead of being handed them, and start-up registers the reader pages'
# scheme. Nothing may be added here; each line goes when its climb does.
set(known_climbs
    "screens/detail/detail_page_state.cpp -> app"
    "screens/listen/listen_services.cpp -> app"
    "screens/auth/account_actions.cpp -> app"
    "screens/library/library_screen_state.cpp -> app"
    "screens/home_page_state.cpp -> app"
    "screens/highlights/highlights_screen_state.cpp -> app"
    "screens/settings/settings_actions.cpp -> app"
    "screens/read/reader_screen.cpp -> app"
    "screens/widget/custom_menu_bar_state.cpp -> app")

if(NOT SRC)
    message(FATAL_ERROR "layers.cmake: give -DSRC=<the src folder>")
endif()
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(broken "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    list(FIND layers "${folder}" own)
    if(own EQUAL -1)
        continue() # main.cpp and the files outside the layers
    endif()
    file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" target "${line}")
        list(FIND layers "${target}" rank)
        if(rank GREATER own AND NOT "${source} -> ${target}" IN_LIST known_climbs)
            string(APPEND broken "\n  ${source}: ${line} (${folder} is below ${target})")
        endif()
    endforeach()
endforeach()
if(broken)
    message(FATAL_ERROR "Includes that climb a layer (order, bottom up: ${layers}):${broken}")
endif()
