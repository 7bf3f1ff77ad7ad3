#!/bin/sh
# build-deb.sh BUILD: the Debian package of Pelto as BUILD/pelto_VERSION_ARCH.deb.
# build-deb.sh --path BUILD: only print that name.
# The version is the one of project() in CMakeLists.txt; debian/changelog is
# written from it into a copy of the source tree under BUILD/deb, where
# dpkg-buildpackage runs (it writes its results beside the tree it builds,
# so the source tree itself stays untouched).
set -e
print_only=
[ "${1:-}" = --path ] && { print_only=1; shift; }
build=${1:-build}
top=$(pwd)
version=$(sed -n 's/^project(pelto VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "No version in the project() line of CMakeLists.txt" >&2; exit 1; }
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
[ -n "$print_only" ] && { echo "$build/pelto_${version}_$arch.deb"; exit 0; }
work="$build/deb"
tree="$work/pelto-$version"

rm -rf "$work"
mkdir -p "$tree"
# Everything but build output and version control.
tar -C "$top" --exclude=./build --exclude="./${build#./}" --exclude=./.git --exclude=./.ci -cf - . |
    tar -C "$tree" -xf -

# One changelog entry for the version; its date is that of the last commit
# when there is one, so the same tree gives the same package.
when=$(git -C "$top" log -1 --format=%cD 2>/dev/null || true)
[ -n "$when" ] || when=$(date -R)
maintainer=$(sed -n 's/^Maintainer: //p' debian/control)
cat > "$tree/debian/changelog" <<END
pelto ($version) unstable; urgency=medium

  * Pelto $version.

 -- $maintainer  $when
END

# As many compiler jobs as the other builds take, unless the caller chose.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=${JOBS:-2}}"
(cd "$tree" && dpkg-buildpackage -b -us -uc)
mv "$work/pelto_${version}_$arch.deb" "$build/"
echo "Built $build/pelto_${version}_$arch.deb"
