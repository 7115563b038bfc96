#pragma once

namespace quillorbit {

class TcpSocketStreamState;

// The worker thread of one TcpSocketStream: connects, reads and writes, hands events over, and frees the
// record once the handle has released it.
void tcpStreamThreadMain(TcpSocketStreamState*);

} // namespace quillorbit
