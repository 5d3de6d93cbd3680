#pragma once

namespace q48 {

// How the tool reaches a mixer; the link and discovery use the same values.
enum LinkKind : int { SerialLink = 0, TcpLink = 1 };

} // namespace q48
