# The web page build and its embedding into the executable.
