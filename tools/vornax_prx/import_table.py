"""The import table (console/imports.tsv), read the same way by the stub
generator and by the image check."""

KERNEL_ATTRIBUTES = 0x0001   # reached by a direct jump from kernel mode
SYSCALL_ATTRIBUTES = 0x4001  # reached by system call
IMPORT_VERSION = 0x0011


def library_attributes(library):
    kernel = library.endswith("ForKernel") or library.endswith("_driver")
    return KERNEL_ATTRIBUTES if kernel else SYSCALL_ATTRIBUTES


def read_imports(path, kernel_names=False):
    """[(library, [service, ...])] in the table's order. A service with a
    user library in the table is imported from it, unless `kernel_names`."""
    libraries = {}
    with open(path) as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) not in (2, 3) or not all(fields):
                raise ValueError(f"{path}:{number}: expected service<TAB>library[<TAB>user library]")
            service, library = fields[0], fields[1]
            if not kernel_names and len(fields) == 3:
                library = fields[2]
            services = libraries.setdefault(library, [])
            if service in services:
                raise ValueError(f"{path}:{number}: {service} listed twice")
            services.append(service)
    return list(libraries.items())
