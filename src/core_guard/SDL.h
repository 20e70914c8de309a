// Stands in for SDL inside the core: the core is platform-free, so an SDL include fails here.
#error "SDL belongs in src/platform only; the core must not include it"
