# The Debian packages the build makes, one for each install component:
#   kx_package_<component>=<package name>
# The one place their names are written: packaging/CMakeLists.txt reads these lines (file(STRINGS),
# so keep each a plain assignment on a line of its own), check-deb.sh and check-cleanroot.sh
# source this file.
kx_package_programs=kx-enc8-tools
kx_package_desktop=kx-enc8
kx_package_libsetupctrls=libsetupctrls1
kx_package_libplatform=libkx-enc8-platform1
kx_package_development=libkx-enc8-dev
kx_package_designer=libsetupctrls-designer
kx_package_python=python3-kxenc8
kx_package_service=kx-enc8-service
