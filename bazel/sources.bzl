"""What a folder gives its library in the Bazel build."""

def library_sources(folder, exclude = []):
    """Every source of `folder`, at any depth, but its unit tests and `exclude`."""
    return native.glob(
        [folder + "/**/*.cpp"],
        exclude = [folder + "/**/*_test.cpp"] + exclude,
    )

def library_headers(folder):
    """Every header of `folder`, at any depth, but the unit tests' support."""
    return native.glob(
        [folder + "/**/*.h"],
        exclude = [folder + "/**/test_support.h"],
    )
