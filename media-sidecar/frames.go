package main

import (
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"time"
)

// maxFrame bounds one frame on either media stream; a 20 ms Opus packet is far smaller.
const maxFrame = 65535

// captureFrame is one Opus packet from the host's microphone pipeline, with the level of the audio it
// encodes when the host measured it (RFC 6464: 0 = loudest, 127 = silence, in −dBov).
type captureFrame struct {
	Packet   []byte
	Level    uint8
	HasLevel bool
}

// errBrokenStream marks a capture stream whose framing cannot be trusted any more.
var errBrokenStream = errors.New("broken capture stream")

// readCaptureFrame reads one frame: a big-endian u32 header (top byte 0 or 0x80|level, low 24 bits the
// length) and the packet. buf is reused for the packet when it is large enough. io.EOF means the host
// closed the stream between frames; every other error ends the stream.
func readCaptureFrame(r io.Reader, buf []byte) (captureFrame, error) {
	var header [4]byte
	if _, err := io.ReadFull(r, header[:]); err != nil {
		if errors.Is(err, io.ErrUnexpectedEOF) {
			return captureFrame{}, fmt.Errorf("%w: stream ended inside a frame header", errBrokenStream)
		}
		return captureFrame{}, err
	}
	tag := header[0]
	length := int(binary.BigEndian.Uint32(header[:]) & 0xffffff)
	if tag != 0 && tag&0x80 == 0 {
		return captureFrame{}, fmt.Errorf("%w: frame header starts with 0x%02x", errBrokenStream, tag)
	}
	if length == 0 || length > maxFrame {
		return captureFrame{}, fmt.Errorf("%w: frame of %d bytes (allowed: 1 to %d)", errBrokenStream, length, maxFrame)
	}
	if cap(buf) < length {
		buf = make([]byte, length)
	}
	buf = buf[:length]
	if _, err := io.ReadFull(r, buf); err != nil {
		return captureFrame{}, fmt.Errorf("%w: stream ended inside a %d-byte frame", errBrokenStream, length)
	}
	return captureFrame{Packet: buf, Level: tag & 0x7f, HasLevel: tag != 0}, nil
}

// appendPlaybackFrame appends one playback frame to dst: a big-endian u32 length L, then a byte n, n
// bytes of the sender's identity and the Opus packet.
func appendPlaybackFrame(dst []byte, identity string, packet []byte) ([]byte, error) {
	if len(identity) > 255 {
		return dst, fmt.Errorf("participant identity of %d bytes is longer than 255", len(identity))
	}
	length := 1 + len(identity) + len(packet)
	if length > maxFrame {
		return dst, fmt.Errorf("packet of %d bytes is too large to forward", len(packet))
	}
	dst = binary.BigEndian.AppendUint32(dst, uint32(length))
	dst = append(dst, byte(len(identity)))
	dst = append(dst, identity...)
	return append(dst, packet...), nil
}

// opusDuration is the audio length of an Opus packet, read from its table-of-contents byte (RFC 6716
// section 3.1), so timestamps stay right whatever frame size the host's encoder uses.
func opusDuration(packet []byte) (time.Duration, error) {
	if len(packet) == 0 {
		return 0, errors.New("empty Opus packet")
	}
	toc := packet[0]
	config := toc >> 3
	var frame time.Duration
	switch {
	case config < 12: // SILK: 10, 20, 40, 60 ms
		frame = [4]time.Duration{10, 20, 40, 60}[config%4] * time.Millisecond
	case config < 16: // hybrid: 10, 20 ms
		frame = [2]time.Duration{10, 20}[config%2] * time.Millisecond
	default: // CELT: 2.5, 5, 10, 20 ms
		frame = [4]time.Duration{2500, 5000, 10000, 20000}[config%4] * time.Microsecond
	}
	var frames int
	switch toc & 3 {
	case 0:
		frames = 1
	case 1, 2:
		frames = 2
	case 3:
		if len(packet) < 2 {
			return 0, errors.New("Opus packet lacks its frame count")
		}
		frames = int(packet[1] & 0x3f)
		if frames == 0 {
			return 0, errors.New("Opus packet counts zero frames")
		}
	}
	total := time.Duration(frames) * frame
	if total > 120*time.Millisecond {
		return 0, fmt.Errorf("Opus packet of %v is longer than 120 ms", total)
	}
	return total, nil
}
