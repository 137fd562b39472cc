#include "app/connection.h"

void moveToFound(Connection& connection) { connection.stage = Stage::Found; }

void moveToConnected(Connection& connection) {
    if (connection.stage == Stage::Found) connection.stage = Stage::Connected;
}

bool beginEnding(Connection& connection) {
    if (isEnding(connection)) return false;
    connection.stage = Stage::Ending;
    return true;
}

bool gameConnected(const Connection& connection) {
    return connection.stage == Stage::Found || connection.stage == Stage::Connected;
}

bool isEnding(const Connection& connection) { return connection.stage == Stage::Ending; }
