"""The icv package: the host library's conversions for Python.

Built against a CMake build of this repository: ICV_BUILD_DIR when set,
else ../build when it holds libicvhost, else one made here (build-python/,
without the tests).  The package carries its own copy of the host library
and of the modules, so nothing is installed elsewhere.
"""

import glob
import os
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
HOST_SONAME = "libicvhost.so.1"


def build_dir():
    given = os.environ.get("ICV_BUILD_DIR")
    if given:
        return os.path.abspath(given)
    default = os.path.join(REPO, "build")
    if os.path.exists(os.path.join(default, "lib", HOST_SONAME)):
        return default
    own = os.path.join(REPO, "build-python")
    if not os.path.exists(os.path.join(own, "lib", HOST_SONAME)):
        jobs = os.environ.get("ICV_JOBS", "4")
        subprocess.check_call(["cmake", "-S", REPO, "-B", own, "-G", "Ninja",
                               "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DICV_BUILD_TESTS=OFF"])
        subprocess.check_call(["cmake", "--build", own, "-j", jobs])
    return own


BUILD = build_dir()


class build_py_with_host(build_py):
    """Copies the host library and the modules into the package."""

    def run(self):
        super().run()
        pkg = os.path.join(self.build_lib, "icv")
        shutil.copyfile(os.path.join(BUILD, "lib", HOST_SONAME), os.path.join(pkg, HOST_SONAME))
        moddir = os.path.join(pkg, "modules")
        if os.path.isdir(moddir):
            shutil.rmtree(moddir)
        os.makedirs(moddir)
        modules = sorted(glob.glob(os.path.join(BUILD, "lib", "icv", "*_TO_*.so")))
        if not modules:
            raise SystemExit(f"no modules in {BUILD}/lib/icv")
        for m in modules:
            shutil.copyfile(m, os.path.join(moddir, os.path.basename(m)))
        # The host trusts no file or directory that anyone may write.
        for path in [pkg, moddir] + glob.glob(os.path.join(moddir, "*")):
            os.chmod(path, os.stat(path).st_mode & ~0o022)


setup(
    name="icv",
    version="1.0.0",
    description="Japanese code conversion (eucJP, PCK, CP932, ISO-2022-JP, the wide forms, every Unicode form) through libicvhost",
    packages=["icv"],
    package_dir={"icv": "icv"},
    ext_modules=[Extension(
        "icv._icv",
        sources=["src/icv_ext.cpp", "src/icv_threads.cpp"],
        include_dirs=[os.path.join(REPO, "include"), os.path.join(REPO, "modules"), "src"],
        library_dirs=[os.path.join(BUILD, "lib")],
        libraries=["icvhost"],
        runtime_library_dirs=["$ORIGIN"],
        language="c++",
        extra_compile_args=["-std=c++20", "-O2", "-pthread", "-Wall", "-Wextra", "-Wshadow",
                            "-Werror"],
        extra_link_args=["-pthread"],
    )],
    cmdclass={"build_py": build_py_with_host},
    zip_safe=False,
)
