/* Writes an HDF5 file the way a recording is written, through the static
 * HDF5 that vorlan.exe links: a file of the latest format, two chunked
 * datasets that grow without a limit (16-bit and 32-bit integers), made
 * before single-writer/multiple-reader mode starts and then appended to in
 * pieces of uneven length, with a flush after each one, and an attribute.
 * The chunks are shuffled and deflated, so that the zlib inside is tried
 * too. hdf5_probe_check.py reads it back on Linux.
 *
 * usage: hdf5_probe FILE COUNT
 * Prints the library's version and "written COUNT" on success. */
#include <hdf5.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* The values both sides compute: value i of each dataset. */
static int16_t narrow_value(unsigned long i) {
    return (int16_t)((long)((i * 37UL) % 4096UL) - 2048L + (long)(i / 4096UL));
}
static int32_t wide_value(unsigned long i) {
    return (int32_t)(uint32_t)(i * 100003UL);
}

static int fail(const char* what) {
    fprintf(stderr, "hdf5_probe: %s failed\n", what);
    return 1;
}

/* A chunked, shuffled, deflated dataset of TYPE with no limit on its
 * length, empty. */
static hid_t make_dataset(hid_t file, const char* name, hid_t type, hsize_t chunk) {
    hsize_t empty = 0;
    hsize_t unlimited = H5S_UNLIMITED;
    hid_t space = H5Screate_simple(1, &empty, &unlimited);
    hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    hid_t dataset = H5I_INVALID_HID;
    if (space >= 0 && properties >= 0 && H5Pset_chunk(properties, 1, &chunk) >= 0 &&
        H5Pset_shuffle(properties) >= 0 && H5Pset_deflate(properties, 6) >= 0) {
        dataset = H5Dcreate2(file, name, type, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    }
    H5Pclose(properties);
    H5Sclose(space);
    return dataset;
}

/* Appends COUNT values of BUFFER to DATASET, which holds LENGTH. */
static int append(hid_t dataset, hid_t type, hsize_t length, hsize_t count, const void* buffer) {
    hsize_t grown = length + count;
    hid_t file_space;
    hid_t memory_space;
    herr_t status;
    if (H5Dset_extent(dataset, &grown) < 0) {
        return -1;
    }
    file_space = H5Dget_space(dataset);
    memory_space = H5Screate_simple(1, &count, NULL);
    status = H5Sselect_hyperslab(file_space, H5S_SELECT_SET, &length, NULL, &count, NULL);
    if (status >= 0) {
        status = H5Dwrite(dataset, type, memory_space, file_space, H5P_DEFAULT, buffer);
    }
    H5Sclose(memory_space);
    H5Sclose(file_space);
    return status < 0 ? -1 : 0;
}

int main(int argc, char** argv) {
    unsigned major = 0, minor = 0, release = 0;
    unsigned long count;
    unsigned long written = 0;
    unsigned long piece = 1;
    int16_t* narrow;
    int32_t* wide;
    hid_t access;
    hid_t file;
    hid_t narrow_set;
    hid_t wide_set;
    hid_t attribute_space;
    hid_t attribute;
    int layout_version = 1;

    if (argc != 3 || (count = strtoul(argv[2], NULL, 10)) == 0) {
        fprintf(stderr, "usage: hdf5_probe FILE COUNT\n");
        return 2;
    }
    H5get_libversion(&major, &minor, &release);
    printf("HDF5 %u.%u.%u\n", major, minor, release);
    if (H5Zfilter_avail(H5Z_FILTER_DEFLATE) <= 0 || H5Zfilter_avail(H5Z_FILTER_SHUFFLE) <= 0) {
        return fail("deflate and shuffle");
    }
    narrow = malloc(count * sizeof *narrow);
    wide = malloc(count * sizeof *wide);
    if (narrow == NULL || wide == NULL) {
        return fail("malloc");
    }

    access = H5Pcreate(H5P_FILE_ACCESS);
    if (access < 0 || H5Pset_libver_bounds(access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) < 0) {
        return fail("the file access properties");
    }
    file = H5Fcreate(argv[1], H5F_ACC_TRUNC, H5P_DEFAULT, access);
    if (file < 0) {
        return fail("H5Fcreate");
    }
    narrow_set = make_dataset(file, "narrow", H5T_NATIVE_INT16, 1 << 19);
    wide_set = make_dataset(file, "wide", H5T_NATIVE_INT32, 1 << 18);
    if (narrow_set < 0 || wide_set < 0) {
        return fail("H5Dcreate2");
    }
    attribute_space = H5Screate(H5S_SCALAR);
    attribute = H5Acreate2(file, "layout_version", H5T_NATIVE_INT, attribute_space, H5P_DEFAULT,
                           H5P_DEFAULT);
    if (attribute < 0 || H5Awrite(attribute, H5T_NATIVE_INT, &layout_version) < 0) {
        return fail("the attribute");
    }
    H5Aclose(attribute);
    H5Sclose(attribute_space);
    if (H5Fstart_swmr_write(file) < 0) {
        return fail("H5Fstart_swmr_write");
    }

    /* Pieces of 1, 3, 9, ... values: some end inside a chunk, some span
     * several. */
    while (written < count) {
        unsigned long length = piece < count - written ? piece : count - written;
        unsigned long i;
        for (i = 0; i < length; i++) {
            narrow[i] = narrow_value(written + i);
            wide[i] = wide_value(written + i);
        }
        if (append(narrow_set, H5T_NATIVE_INT16, written, length, narrow) < 0 ||
            append(wide_set, H5T_NATIVE_INT32, written, length, wide) < 0) {
            return fail("an append");
        }
        if (H5Fflush(file, H5F_SCOPE_LOCAL) < 0) {
            return fail("H5Fflush");
        }
        written += length;
        piece *= 3;
    }
    H5Dclose(wide_set);
    H5Dclose(narrow_set);
    H5Pclose(access);
    if (H5Fclose(file) < 0) {
        return fail("H5Fclose");
    }
    free(wide);
    free(narrow);
    printf("written %lu\n", written);
    return 0;
}
