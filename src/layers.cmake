# The layers of src/, from the bottom up: a file may include from its own folder's layer
# and the layers below it, never from one above. Run at every build (cmake -P, by the
# check_layers target the app's libraries depend on), so an include that climbs fails the
# build with the file, the line and the rule it breaks.
#
#   cmake -DSRC=<src folder> -P layers.cmake
cmake_minimum_required(VERSION 3.25)
set(layers core models aws utils service provider theme screens app)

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
        if(rank GREATER own)
            string(APPEND broken "\n  ${source}: ${line} (${folder} is below ${target})")
        endif()
    endforeach()
endforeach()
if(broken)
    message(FATAL_ERROR "Includes that climb a layer (order, bottom up: ${layers}):${broken}")
endif()
