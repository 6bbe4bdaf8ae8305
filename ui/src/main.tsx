import "./index.css";
import { appEntry } from "@/app/appEntry";

appEntry();
